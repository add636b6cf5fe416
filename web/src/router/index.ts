import { createRouter, createWebHashHistory } from 'vue-router'
import Login from '@/views/login/index.vue'
import MainApp from '@/views/MainApp.vue'
import Float from '@/views/float/index.vue'

const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', name: 'Login', component: Login },
    { path: '/mainApp', name: 'MainApp', component: MainApp },
    { path: '/float', name: 'float', component: Float },
  ],
})

router.beforeEach(() => true)

export default router
